#!/usr/bin/python3
"""A Modbus TCP server that misbehaves on purpose, for testing how our
client fails. Listens on 127.0.0.1 (--port, 0 picks one), prints "port N",
then treats every request by --mode:

    silent            accepts and reads, never answers
    close-mid-reply   sends the first bytes of a reply, then closes
    malformed         answers a read with more data than was asked for
    exception:CODE    answers with Modbus exception CODE

Runs until killed.
"""
import argparse
import signal
import socket
import struct
import sys
import threading


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def requests(conn):
    """(transaction, unit, pdu) for each request until the client closes."""
    while True:
        header = read_exactly(conn, 7)
        if header is None:
            return
        transaction, _, length, unit = struct.unpack(">HHHB", header)
        pdu = read_exactly(conn, length - 1)
        if pdu is None:
            return
        yield transaction, unit, pdu


def frame(transaction, unit, pdu):
    return struct.pack(">HHHB", transaction, 0, len(pdu) + 1, unit) + pdu


def serve(conn, mode):
    with conn:
        for transaction, unit, pdu in requests(conn):
            function = pdu[0]
            if mode == "silent":
                continue
            if mode == "close-mid-reply":
                conn.sendall(frame(transaction, unit, bytes([function, 4, 0, 0, 0, 0]))[:9])
                return
            if mode == "malformed":
                count = struct.unpack(">H", pdu[3:5])[0] if function == 3 else 1
                conn.sendall(frame(transaction, unit,
                                   bytes([function, 2 * count + 2]) + bytes(2 * count + 2)))
                continue
            if mode.startswith("exception:"):
                code = int(mode.split(":", 1)[1])
                conn.sendall(frame(transaction, unit, bytes([function | 0x80, code])))
                continue


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    print("port", listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args.mode), daemon=True).start()


if __name__ == "__main__":
    main()
