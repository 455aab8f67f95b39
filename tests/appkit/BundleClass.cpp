// A class that a loadable bundle defines; the test program defines another
// class of the same name, so only a lookup by image finds this one.
#include "Foundation.h"

class AppKitTestClass : public NSObject {
public:
    NS_CLASS_INTERFACE;
    NSString* description() override { return NSString::stringWithUTF8String("from the bundle"); }
};

NS_CLASS_IMPLEMENTATION(AppKitTestClass)
