#include "vm/ConstScope.h"
