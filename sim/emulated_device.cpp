/*
 * Builds one emulated device by handing its link to each part that talks over it.
 */
#include "sim/emulated_device.h"

// Members are built in declaration order, so link_ exists before the parts that hold it, and
// interpreter_ comes last, after download_ and loader_.
emulated_device::emulated_device(sim_line &line, const sim_options &options, const sigset_t &wait_mask)
        : link_(line, options.link, wait_mask), download_(link_, options.download), loader_(link_, options.loader),
          interpreter_(link_, options.interpreter, download_, loader_)
{
}
