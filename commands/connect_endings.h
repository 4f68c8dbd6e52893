// What a connection leaves on its port when the program ends without a
// disconnect.
//
//   release_connection_at_endings()   once, at start-up
#pragma once

// Has every ending of the program (exit, the end of the input, the signals
// that end it by default) release the port of a connection still open: its
// line's settings as they were found, its exclusive use and the driver
// settings made for it, so that the next program may open it at once. A
// signal then ends the program as it did before; SIGPIPE is ignored, so
// that a reader gone from the output does not end a dialogue half-way.
// Called once at start-up.
void release_connection_at_endings();
