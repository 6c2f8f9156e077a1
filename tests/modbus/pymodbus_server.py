#!/usr/bin/python3
"""A Modbus TCP server built on pymodbus, for testing our client against a
server we did not write.

Serves the four tables, holding and input registers, coils and discrete
inputs, each at addresses 0 .. SIZE-1 (as sent on the wire), on 127.0.0.1, to
every unit id, or with --unit to that one only (requests to others get no
reply). With --serial PORT it serves Modbus RTU on that serial port instead
(a pseudo-terminal the test made), at --baud, 8 data bits, no parity (a
pseudo-terminal has none to set), 1 stop bit. A function given with
--lacking is answered with exception 1, as a device without it answers.
Prints "port N" once it listens ("serial port PORT" on a serial line), then obeys
commands on standard input, one per line, answering each with one line:

    get [TABLE] ADDRESS COUNT       the words or bits, decimal, separated by spaces
    set [TABLE] ADDRESS VALUE...    "ok"
    requests                        the function codes of the requests received
                                    since the last "requests", in the order they
                                    came, separated by spaces (empty: none)

TABLE is holding (when left out), input, coil or discrete.

Ends when standard input closes, or on SIGTERM.
"""
import argparse
import asyncio
import logging
import signal
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.pdu import IllegalFunctionRequest
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer

# The read function code of each table, which get/set address it by.
TABLES = {"coil": 1, "discrete": 2, "holding": 3, "input": 4}


def table_and_arguments(words):
    """The function code of the table a get or set names, and what follows it."""
    if len(words) > 1 and words[1] in TABLES:
        return TABLES[words[1]], words[2:]
    return TABLES["holding"], words[1:]


def without_functions(server, codes):
    """Answers requests of the functions with exception 1, as a device without
    them answers. The functions stay known to the decoder, so that the RTU
    framer can still tell where such a request ends."""
    decode = server.decoder.decode

    def decode_refusing(message):
        request = decode(message)
        if request is not None and request.function_code in codes:
            return IllegalFunctionRequest(request.function_code)
        return request

    server.decoder.decode = decode_refusing


def logging_requests(server, log):
    """Notes the function code of every request the server decodes, lacking
    ones included, before it is answered."""
    decode = server.decoder.decode

    def decode_and_log(message):
        request = decode(message)
        if request is not None:
            log.append(request.function_code)
        return request

    server.decoder.decode = decode_and_log


async def serve(port, size, unit, lacking, serial=None, baud=19200, parity="N"):
    def block():
        return ModbusSequentialDataBlock(0, [0] * size)

    slave = ModbusSlaveContext(co=block(), di=block(), hr=block(), ir=block(), zero_mode=True)
    if unit is None:
        context = ModbusServerContext(slaves=slave, single=True)
    else:
        context = ModbusServerContext(slaves={unit: slave}, single=False)
    log = []
    if serial is not None:
        server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=serial,
                                    baudrate=baud, bytesize=8, parity="N", stopbits=1)
        without_functions(server, lacking)
        logging_requests(server, log)
        await server.start()  # opens the port
        task = asyncio.create_task(server.serve_forever())
        print("serial port", serial, flush=True)
    else:
        server = ModbusTcpServer(context, address=("127.0.0.1", port))
        without_functions(server, lacking)
        logging_requests(server, log)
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
        table, arguments = table_and_arguments(words)
        if words[0] == "get" and len(arguments) == 2:
            values = slave.getValues(table, int(arguments[0]), int(arguments[1]))
            print(" ".join(str(int(v)) for v in values), flush=True)
        elif words == ["requests"]:
            received = log[:]
            del log[:len(received)]
            print(" ".join(str(code) for code in received), flush=True)
        elif words[0] == "set" and len(arguments) >= 2:
            slave.setValues(table, int(arguments[0]), [int(w, 0) for w in arguments[1:]])
            print("ok", flush=True)
        else:
            print("error: unknown command", flush=True)
    if serial is None:
        await server.server_close()
    task.cancel()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--size", type=int, default=62000,
                        help="registers and bits of each table; addresses from SIZE on are illegal")
    parser.add_argument("--unit", type=int, default=None,
                        help="the one unit id answered; every one if not given")
    parser.add_argument("--lacking", type=int, action="append", default=[],
                        help="a function code answered with exception 1 (illegal function)")
    parser.add_argument("--serial", default=None, help="a serial port to serve Modbus RTU on")
    parser.add_argument("--baud", type=int, default=19200)
    args = parser.parse_args()
    logging.disable(logging.CRITICAL)  # its handler logs each closed connection as an error
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    asyncio.run(serve(args.port, args.size, args.unit, args.lacking, args.serial, args.baud))


if __name__ == "__main__":
    main()
