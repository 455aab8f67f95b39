/* Standard library: environment, processes, clock and files of the host system. */
#ifndef SQSTDSYSTEM_H
#define SQSTDSYSTEM_H

#include "squirrel.h"

#ifdef __cplusplus
extern "C" {
#endif

SQUIRREL_API SQInteger sqstd_register_systemlib(HSQUIRRELVM v);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SQSTDSYSTEM_H */
