// The process-wide list of open editor views. Views add themselves when they
// are created and remove themselves when released; a unit reads it when it is
// constructed and tells every listed view when it goes away.
#pragma once

#include <vector>

class AUWrapper;

class AUWrapperView {
public:
    // The unit the view may belong to is being destroyed; a view showing it
    // must stop using it.
    virtual void wrapperDeleted(AUWrapper* wrapper) = 0;

protected:
    ~AUWrapperView() = default;
};

// Touched only on the main thread (view creation and release, unit
// construction and destruction), so it is not locked.
std::vector<AUWrapperView*>& openCocoaViews();
