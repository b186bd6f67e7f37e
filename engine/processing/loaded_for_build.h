// Reloads a record's pixels for a build that only reads them and gives them up
// again afterwards, also when the build fails; a record that was loaded
// already stays loaded.
#pragma once

#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"

namespace Keldra2 {

class LoadedForBuild {
public:
    explicit LoadedForBuild(ImageRecord& r) : record_(r) {
        if (!record_.loaded) {
            ReloadFromCache(&record_);
            loadedHere_ = true;
        }
    }
    ~LoadedForBuild() {
        if (loadedHere_) UnloadImageRecord(&record_);
    }
    LoadedForBuild(const LoadedForBuild&) = delete;
    LoadedForBuild& operator=(const LoadedForBuild&) = delete;

private:
    ImageRecord& record_;
    bool loadedHere_ = false;
};

}  // namespace Keldra2
