#!/usr/bin/python3
"""Forwards TCP connections on 127.0.0.1:PORT to the Unix socket TARGET and
cuts each one once LIMIT bytes have passed in either direction: a display
connection that breaks while the toolkit is still starting.
  cut_proxy.py PORT TARGET LIMIT       (prints "ready" once it listens)"""
import select
import socket
import sys
import threading


def forward(client, target, limit):
    server = socket.socket(socket.AF_UNIX)
    server.connect(target)
    passed = 0
    while passed < limit:
        readable, _, _ = select.select([client, server], [], [])
        for source in readable:
            data = source.recv(4096)
            if not data:
                passed = limit
                break
            (server if source is client else client).sendall(data)
            passed += len(data)
    client.close()
    server.close()


def main():
    port, target, limit = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    print("ready", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=forward, args=(client, target, limit), daemon=True).start()


if __name__ == "__main__":
    main()
