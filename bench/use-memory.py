#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Stands for another program that has just run: use-memory.py MIB.

Allocates MIB MiB, writes to every 4 KiB page of it and exits, handing the
pages back to the system, as a build or a browser tab does before a user
runs a compressor.
"""
import sys

size = int(sys.argv[1]) << 20
memory = bytearray(size)
memory[::4096] = b"\1" * len(range(0, size, 4096))
