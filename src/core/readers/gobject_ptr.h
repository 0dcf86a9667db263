// Ownership of GObject references (GMime, libgsf) as std::unique_ptr, so that every
// reference taken is dropped on every path, errors included.
#pragma once
#include <glib-object.h>
#include <memory>

namespace tolvane {

struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace tolvane
