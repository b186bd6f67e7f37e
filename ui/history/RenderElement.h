// One element of a history entry: one native record and its cache file.
#pragma once

#include <QString>

#include "ui/history/ElementType.h"

namespace Keldra2 {

struct RenderElement {
    RenderElement() = default;
    RenderElement(int id_, QString name_, QString filename_, ElementType type_)
        : id(id_), name(std::move(name_)), filename(std::move(filename_)), type(type_) {}

    int id = 0;
    QString name;
    QString filename;  // the cache file
    bool missing = false;
    ElementType type = ElementType::Main;
    int depth = 0;  // bits per channel
    // A size of its own (bake elements); 0 x 0: the entry's size.
    int width = 0, height = 0;
};

}  // namespace Keldra2
