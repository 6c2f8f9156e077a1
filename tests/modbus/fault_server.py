#!/usr/bin/python3
"""A Modbus TCP server that misbehaves on purpose, for testing how our
client fails. Listens on 127.0.0.1 (--port, 0 picks one), prints "port N",
then treats every request by --mode:

    correct           answers as a device would: a read gets 0x1234 in
                      every word, a write its echo
    silent            accepts and reads, never answers
    close-mid-reply   sends the first bytes of a reply, then closes
    malformed         answers a read with more data than was asked for
    exception:CODE    answers with Modbus exception CODE
    unit:N            a correct reply, from unit N
    protocol:N        a correct reply with protocol id N
    length:N          a correct reply whose header says N bytes follow
    next-transaction  a correct reply to the transaction after the request's
    echo-address      a write's echo names the next address
    echo-quantity     a write's echo gives the next value (function 6) or
                      register count (function 16)
    trickle:SECONDS   a correct reply, one byte every SECONDS
    split:SECONDS     a correct reply in two halves, SECONDS apart
    deaf:SECONDS      drops a request that comes within SECONDS of its
                      connection being accepted, as a gateway that is not
                      ready yet does; answers later ones as correct does

Answers "connections" on standard input with the number of connections
accepted so far, "received" with the number of bytes received from
clients, once every connection has been closed (or after 5 seconds), and
"gaps" with the milliseconds from each reply it sent to the next request
it took, over all connections (a line of numbers, or "none"). Runs until
killed.
"""
import argparse
import signal
import socket
import struct
import sys
import threading
import time


# Everything clients sent, requests or not, and the connections still open.
traffic = {"received": 0, "open": 0}
traffic_changed = threading.Condition()
# When each request's header was in, and each reply was about to go.
times = {"arrived": [], "replied": []}
times_lock = threading.Lock()


def noted(kind):
    with times_lock:
        times[kind].append(time.monotonic())


def gaps():
    with times_lock:
        arrived, replied = sorted(times["arrived"]), sorted(times["replied"])
    found = []
    for end in replied:
        later = [start for start in arrived if start > end]
        if later:
            found.append((later[0] - end) * 1000)
    return " ".join("%.2f" % gap for gap in found) if found else "none"


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        with traffic_changed:
            traffic["received"] += len(chunk)
        data += chunk
    return data


def requests(conn):
    """(transaction, unit, pdu) for each request until the client closes."""
    while True:
        header = read_exactly(conn, 7)
        if header is None:
            return
        noted("arrived")
        transaction, _, length, unit = struct.unpack(">HHHB", header)
        pdu = read_exactly(conn, length - 1)
        if pdu is None:
            return
        yield transaction, unit, pdu


def frame(transaction, unit, pdu, protocol=0, length=None):
    if length is None:
        length = len(pdu) + 1
    return struct.pack(">HHHB", transaction, protocol, length, unit) + pdu


def answer(pdu):
    """The reply a device gives: read words, or a write's echo."""
    function = pdu[0]
    if function == 3:
        count = struct.unpack(">H", pdu[3:5])[0]
        return bytes([function, 2 * count]) + b"\x12\x34" * count
    return pdu[:5]


def changed_word(pdu, at):
    """pdu with the word at byte `at` one higher."""
    word = (struct.unpack(">H", pdu[at:at + 2])[0] + 1) & 0xFFFF
    return pdu[:at] + struct.pack(">H", word) + pdu[at + 2:]


def reply(mode, transaction, unit, pdu):
    kind, _, argument = mode.partition(":")
    function = pdu[0]
    if kind == "exception":
        return frame(transaction, unit, bytes([function | 0x80, int(argument)]))
    body = answer(pdu)
    if kind == "unit":
        return frame(transaction, int(argument), body)
    if kind == "protocol":
        return frame(transaction, unit, body, protocol=int(argument))
    if kind == "length":
        return frame(transaction, unit, body, length=int(argument))
    if kind == "next-transaction":
        return frame((transaction + 1) & 0xFFFF, unit, body)
    if kind == "echo-address" and function != 3:
        return frame(transaction, unit, changed_word(body, 1))
    if kind == "echo-quantity" and function != 3:
        return frame(transaction, unit, changed_word(body, 3))
    return frame(transaction, unit, body)


def serve(conn, mode, accepted_at):
    try:
        serve_requests(conn, mode, accepted_at)
    except (BrokenPipeError, ConnectionResetError):
        pass  # the client gave up on a slow reply
    finally:
        conn.close()
        with traffic_changed:
            traffic["open"] -= 1
            traffic_changed.notify_all()


def serve_requests(conn, mode, accepted_at):
    for transaction, unit, pdu in requests(conn):
        function = pdu[0]
        if mode == "silent":
            continue
        kind, _, argument = mode.partition(":")
        if kind == "deaf":
            if time.monotonic() - accepted_at < float(argument):
                continue
            mode = "correct"
        if mode == "close-mid-reply":
            conn.sendall(frame(transaction, unit, bytes([function, 4, 0, 0, 0, 0]))[:9])
            return
        kind, _, argument = mode.partition(":")
        if kind in ("trickle", "split"):
            whole = reply("correct", transaction, unit, pdu)
            half = len(whole) // 2
            parts = ([whole[i:i + 1] for i in range(len(whole))] if kind == "trickle"
                     else [whole[:half], whole[half:]])
            for i, part in enumerate(parts):
                if i > 0:
                    time.sleep(float(argument))
                conn.sendall(part)
            continue
        if mode == "malformed":
            count = struct.unpack(">H", pdu[3:5])[0] if function == 3 else 1
            conn.sendall(frame(transaction, unit,
                               bytes([function, 2 * count + 2]) + bytes(2 * count + 2)))
            continue
        noted("replied")
        conn.sendall(reply(mode, transaction, unit, pdu))


def answer_commands(counter):
    for line in sys.stdin:
        if line.strip() == "connections":
            print(counter[0], flush=True)
        elif line.strip() == "received":
            with traffic_changed:
                traffic_changed.wait_for(lambda: traffic["open"] == 0, timeout=5)
                print(traffic["received"], flush=True)
        elif line.strip() == "gaps":
            print(gaps(), flush=True)
        else:
            print("error: unknown command", flush=True)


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
    accepted = [0]
    threading.Thread(target=answer_commands, args=(accepted,), daemon=True).start()
    while True:
        conn, _ = listener.accept()
        accepted_at = time.monotonic()
        accepted[0] += 1
        with traffic_changed:
            traffic["open"] += 1
        threading.Thread(target=serve, args=(conn, args.mode, accepted_at), daemon=True).start()


if __name__ == "__main__":
    main()
