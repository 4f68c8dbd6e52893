# Copies a text file with CR LF line ends, as Windows programs expect them
# (run with cmake -P): -DIN=<file> -DOUT=<file>. A file that has CR LF
# already keeps it.
cmake_minimum_required(VERSION 3.20)

file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
