#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A Modbus RTU server from pymodbus, independent of our own code, on a serial device.
Usage: modbus_rtu_server.py DEVICE BAUD UNIT REGISTER...   (holding and input registers from 0)"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer

device, baud, unit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
registers = [int(value) for value in sys.argv[4:]]
# Block addresses are 1-based inside pymodbus: address 0 on the wire reads index 1.
block = ModbusSequentialDataBlock(1, registers)
store = ModbusSlaveContext(hr=block, ir=block, zero_mode=False)
context = ModbusServerContext(slaves={unit: store}, single=False)
logging.basicConfig(level=logging.WARNING)
print("ready", flush=True)
StartSerialServer(context=context, framer=ModbusRtuFramer, port=device, baudrate=baud, bytesize=8, parity="N", stopbits=1, timeout=0.005)
