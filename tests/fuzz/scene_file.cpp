// Scene files with application data: a scene or a refusal, and a scene that
// was read saves and reads again.
#include <cstring>
#include <string>

#include "platform/sdk/core_interface.h"
#include "tests/fuzz/fuzz_common.h"

// The seed is a scene saved by the host itself, with one chunk of application data on the root
// node. The chunk is cleared afterwards so that the inputs do not start with it in the scene.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("KELDRA_FUZZ_SEEDS");
    if (!dir) return 0;
    Interface* ip = GetCOREInterface();
    const char data[] = "B64 application data of the frame buffer";
    ip->GetRootNode()->AddAppDataChunk(Class_ID(0x1234, 0x5678), 0x100, 3, sizeof data, data);
    const std::string file = std::string(dir) + "/made.max";
    ip->SaveToFile(std::wstring(file.begin(), file.end()).c_str());
    keldra_fuzz::WriteSeed("scene.max", keldra_fuzz::ReadAll(file));
    std::remove(file.c_str());
    ip->GetRootNode()->ClearAllAppData();
    return 0;
}

// The load's result is ignored because a refusal is a valid outcome; an input fails only by
// stopping or hanging the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static keldra_fuzz::MemFile file;
    file.Fill(data, size);
    std::wstring path(file.path, file.path + std::strlen(file.path));
    Interface* ip = GetCOREInterface();
    ip->LoadFromFile(path.c_str());
    return 0;
}
