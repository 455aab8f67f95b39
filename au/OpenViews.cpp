/*
 * Keeps the view list in a function-local static, built on its first call, so every caller shares
 * one instance.
 */
#include "OpenViews.h"

std::vector<AUWrapperView*>& openCocoaViews() {
    static std::vector<AUWrapperView*> views;
    return views;
}
