#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A Modbus TCP server from pymodbus, independent of our own code, on 127.0.0.1.
Usage: modbus_tcp_server.py PORT UNIT REGISTER...   (holding and input registers from 0)"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

port, unit = int(sys.argv[1]), int(sys.argv[2])
registers = [int(value) for value in sys.argv[3:]]
# Block addresses are 1-based inside pymodbus: address 0 on the wire reads index 1.
block = ModbusSequentialDataBlock(1, registers)
store = ModbusSlaveContext(hr=block, ir=block, zero_mode=False)
context = ModbusServerContext(slaves={unit: store}, single=False)
logging.basicConfig(level=logging.WARNING)
StartTcpServer(context=context, address=("127.0.0.1", port))
