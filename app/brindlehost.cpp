// The Brindlebox PC host utility: the command shell on the console.
#include "shell/shell.h"

#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv)
{
#ifdef _WIN32
    // Lines are read raw and CR LF is turned into LF by the text reader,
    // the same on every platform.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return brindlehost_main(argc, argv, stdin, stdout);
}
