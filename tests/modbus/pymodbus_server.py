#!/usr/bin/python3
"""A Modbus TCP server built on pymodbus, for testing our client against a
server we did not write.

Serves holding registers 0 .. SIZE-1 (addresses as sent on the wire) on
127.0.0.1, to every unit id, or with --unit to that one only (requests to others get
no reply). Prints "port N" once it listens, then obeys commands on standard
input, one per line, answering each with one line:

    get ADDRESS COUNT       the words, decimal, separated by spaces
    set ADDRESS WORD...     "ok"

Ends when standard input closes, or on SIGTERM.
"""
import argparse
import asyncio
import logging
import signal
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer

HOLDING = 3  # function code whose table get/set address


async def serve(port, size, unit):
    block = ModbusSequentialDataBlock(0, [0] * size)
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    if unit is None:
        context = ModbusServerContext(slaves=slave, single=True)
    else:
        context = ModbusServerContext(slaves={unit: slave}, single=False)
    server = ModbusTcpServer(context, address=("127.0.0.1", port))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("port", server.server.sockets[0].getsockname()[1], flush=True)

    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        words = line.split()
        if not words:
            continue
        if words[0] == "get" and len(words) == 3:
            values = slave.getValues(HOLDING, int(words[1]), int(words[2]))
            print(" ".join(str(v) for v in values), flush=True)
        elif words[0] == "set" and len(words) >= 3:
            slave.setValues(HOLDING, int(words[1]), [int(w, 0) for w in words[2:]])
            print("ok", flush=True)
        else:
            print("error: unknown command", flush=True)
    await server.server_close()
    task.cancel()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--size", type=int, default=62000,
                        help="holding registers served; addresses from SIZE on are illegal")
    parser.add_argument("--unit", type=int, default=None,
                        help="the one unit id answered; every one if not given")
    args = parser.parse_args()
    logging.disable(logging.CRITICAL)  # its handler logs each closed connection as an error
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    asyncio.run(serve(args.port, args.size, args.unit))


if __name__ == "__main__":
    main()
