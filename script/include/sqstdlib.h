/* All standard library headers at once. */
#ifndef SQSTDLIB_H
#define SQSTDLIB_H

#include "squirrel.h"
#include "sqstdaux.h"
#include "sqstdblob.h"
#include "sqstdio.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"

#endif /* SQSTDLIB_H */
