#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A plain Modbus TCP to RTU gateway in front of a serial device, as the common ones behave:
each MBAP request goes on the line as an RTU frame, one at a time; the reply, framed by the
line's silence and its CRC checked, goes back under the request's transaction id and unit id.
A reply that is corrupt, or none within the timeout, is answered with exception 0B. It knows no
function codes: only RTU framing.

Usage: modbus_tcp_gateway.py DEVICE BAUD [--port PORT] [--timeout MS] [--silence MS]
Listens on 127.0.0.1 only (PORT 0, the default: a free one); its first line on standard
output is mbap://127.0.0.1:PORT."""
import argparse
import asyncio
import os
import struct
import sys
import termios
import tty

GATEWAY_TARGET_NO_RESPONSE = 0x0B


def crc16(data: bytes) -> int:
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(data: bytes) -> bytes:
    return data + struct.pack("<H", crc16(data))


class Line:
    """The serial side: one exchange at a time, framed by silence."""

    def __init__(self, device: str, baud: int, timeout: float, silence: float):
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        speed = getattr(termios, "B%d" % baud, None)
        if speed is not None:
            attributes = termios.tcgetattr(self.fd)
            attributes[4] = attributes[5] = speed
            termios.tcsetattr(self.fd, termios.TCSANOW, attributes)
        self.baud = baud
        self.timeout = timeout
        # 3.5 characters of 10 bits; a pseudo-terminal under load pauses longer inside a frame.
        self.silence = max(35.0 / baud, silence)
        self.lock = asyncio.Lock()
        self.arrived = asyncio.Event()
        asyncio.get_running_loop().add_reader(self.fd, self.arrived.set)

    def take(self) -> bytes:
        data = b""
        while True:
            try:
                piece = os.read(self.fd, 4096)
            except OSError:  # nothing more now (EAGAIN), or the other end is gone
                return data
            if not piece:
                return data
            data += piece

    async def wait_for_bytes(self, seconds: float) -> bytes:
        """What arrives within `seconds`; empty for silence."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + seconds
        while True:
            self.arrived.clear()
            data = self.take()
            # The reader may have been called for bytes already taken: wake-ups without bytes
            # are not silence.
            if data or loop.time() >= deadline:
                return data
            try:
                await asyncio.wait_for(self.arrived.wait(), deadline - loop.time())
            except asyncio.TimeoutError:
                return self.take()

    async def exchange(self, request: bytes):
        """The reply's RTU frame with a good CRC, or None after the timeout."""
        async with self.lock:
            self.take()  # stale bytes of an earlier exchange
            os.write(self.fd, request)
            loop = asyncio.get_running_loop()
            deadline = loop.time() + self.timeout + len(request) * 10.0 / self.baud
            while True:
                first = await self.wait_for_bytes(deadline - loop.time())
                if not first:
                    return None
                frame = first
                while True:
                    more = await self.wait_for_bytes(self.silence)
                    if not more:
                        break
                    frame += more
                if len(frame) >= 4 and crc16(frame[:-2]) == struct.unpack("<H", frame[-2:])[0]:
                    return frame
                # A spoilt frame is no reply: wait on for one until the timeout.


async def serve(reader, writer, line: Line):
    try:
        while True:
            header = await reader.readexactly(7)
            transaction, protocol, length, unit = struct.unpack(">HHHB", header)
            if protocol != 0 or length < 2 or length > 254:
                break  # out of step: a gateway closes such a connection
            pdu = await reader.readexactly(length - 1)
            reply = await line.exchange(with_crc(bytes([unit]) + pdu))
            if reply is None:
                answer = bytes([pdu[0] | 0x80, GATEWAY_TARGET_NO_RESPONSE])
            else:
                answer = reply[1:-2]
            writer.write(struct.pack(">HHHB", transaction, 0, len(answer) + 1, unit) + answer)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("device")
    parser.add_argument("baud", type=int)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--timeout", type=int, default=50, help="ms to wait for the module's reply")
    parser.add_argument("--silence", type=int, default=20, help="ms of silence that end a reply")
    options = parser.parse_args()
    line = Line(options.device, options.baud, options.timeout / 1000.0, options.silence / 1000.0)
    server = await asyncio.start_server(lambda r, w: serve(r, w, line), "127.0.0.1", options.port)
    print("mbap://127.0.0.1:%d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
