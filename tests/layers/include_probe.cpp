// Built by the Layers tests as if it belonged to a layer's library, with
// PROBE_HEADER naming a header that the layer may (or must not) reach.
#include PROBE_HEADER
