#include "vm/SQVM.h"
