// The serial port layer over POSIX termios.
