// Depth of field on a render of the built-in scene, focused on the nearest
// sphere through the depth probe: the far floor is blurred, the sphere stays
// sharp. Nothing in the host makes the aperture or the depth source yet, so the
// test calls CreateDoFAperture and SetDoFZSource itself, as the panel will.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/exports.h"
#include "tests/engine/processing/rendered_scene.h"
#include "tests/engine/processing/test_image.h"

namespace fs = std::filesystem;

namespace {

// Mean absolute difference of neighbouring pixels' grey values over a box.
double LocalContrast(const std::vector<uint32_t>& img, int w, int x0, int y0, int x1, int y1) {
    const auto grey = [&](int x, int y) {
        const uint32_t p = img[static_cast<size_t>(y) * w + x];
        return ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / 3.0;
    };
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            sum += std::abs(grey(x + 1, y) - grey(x, y)) + std::abs(grey(x, y + 1) - grey(x, y));
            ++n;
        }
    return n ? sum / n : 0;
}

TEST(DoFScenario, FarFloorBlurredNearestSphereSharp) {
    const int w = 640, h = 360;
    const fs::path folder = fs::temp_directory_path() / ("keldra_dof_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        keldra_test::RenderedScene render(w, h, 9301, 9302, folder);
        ASSERT_TRUE(render.ok());
        float sx, sy, sr;
        render.NearestSphere(w, h, sx, sy, sr);
        ASSERT_GT(sr, 5);

        CreateDoFAperture(6, 0, 0.2f, 0, nullptr, 0);
        SetDoFZSource(9302, 9301, true);  // the Z-depth element is white near
        const float focus = GetDepthAtPoint(static_cast<int>(sx), static_cast<int>(sy));
        ASSERT_NE(focus, 0.5f) << "the depth source is installed";

        keldra_test::DisplayCall plain;
        plain.gamma = 2.2f;
        keldra_test::DisplayCall dof = plain;
        dof.dof.enabled = true;
        dof.dof.amount = 1;
        dof.dof.focalPoint = focus;
        std::vector<uint32_t> a(static_cast<size_t>(w) * h), b(a.size());
        ASSERT_GE(plain.Run(9301, a.data(), w, {0, 0, w, h}), 0);
        ASSERT_GE(dof.Run(9301, b.data(), w, {0, 0, w, h}), 0);

        // The floor between the far edge of the floor and a little below it.
        float hx, hy;
        ASSERT_TRUE(hostrender::ProjectPoint(render.scene(), {0, 0, -40}, w, h, hx, hy));
        const int fy0 = static_cast<int>(hy) + 3, fy1 = fy0 + h / 20;
        const double farPlain = LocalContrast(a, w, w / 4, fy0, 3 * w / 4, fy1);
        const double farDof = LocalContrast(b, w, w / 4, fy0, 3 * w / 4, fy1);
        // The sphere with its rim.
        const int r = static_cast<int>(sr * 1.2f);
        const int cx = static_cast<int>(sx), cy = static_cast<int>(sy);
        const double nearPlain = LocalContrast(a, w, cx - r, cy - r, cx + r, cy + r);
        const double nearDof = LocalContrast(b, w, cx - r, cy - r, cx + r, cy + r);
        RecordProperty("far_floor_contrast", std::to_string(farPlain) + " -> " + std::to_string(farDof));
        RecordProperty("sphere_contrast", std::to_string(nearPlain) + " -> " + std::to_string(nearDof));
        std::printf("far floor contrast %.2f -> %.2f, sphere %.2f -> %.2f\n", farPlain, farDof, nearPlain,
                    nearDof);
        EXPECT_GT(farPlain, 2.0);
        EXPECT_LT(farDof, farPlain * 0.4) << "the far floor is blurred";
        EXPECT_GT(nearDof, nearPlain * 0.85) << "the focused sphere stays sharp";
        if (const char* dir = std::getenv("KELDRA_DOF_IMAGES")) {
            for (auto [img, name] : {std::pair{&a, "plain"}, {&b, "dof"}}) {
                std::FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
                std::fprintf(f, "P6 %d %d 255\n", w, h);
                for (uint32_t p : *img) {
                    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                                  static_cast<unsigned char>(p >> 8),
                                                  static_cast<unsigned char>(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
        SetDoFZSource(0, 0, false);
    }
    fs::remove_all(folder);
}

}  // namespace
