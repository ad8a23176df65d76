// errno values the host layer uses that some C libraries lack (the Windows
// one has no removable media and no quotas). The numbers given here are
// outside every value that library uses, so they never meet a real error.
#pragma once

#include <cerrno>

#ifndef ENOMEDIUM
#define ENOMEDIUM 201
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 202
#endif
#ifndef EDQUOT
#define EDQUOT 203
#endif
