#include "engine/processing/dof_scatter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/processing/dof_row_locks.h"
#include "engine/processing/parallel.h"
#include "engine/processing/vec4.h"

namespace Keldra2 {

BytePlane::BytePlane(int32_t w, int32_t h)
    : stride(((std::max(w, 1) - 1) / 16 + 1) * 16), height(h), width(w) {
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(std::max(h, 0));
    data.reset(new (std::nothrow) uint8_t[bytes ? bytes : 16]());
    if (!data) throw std::runtime_error(kAllocError);
}

PlaneBuffer MakeDiscKernel(int32_t r) {
    const int n = 2 * r + 1;
    PlaneBuffer k(n, n);
    const float r1 = static_cast<float>(r + 1);
    for (int dy = -r; dy <= r; ++dy) {
        float* row = k.Row(r + dy);
        const float fy = 1 - static_cast<float>(std::abs(dy)) / r1;
        for (int dx = -r; dx <= r; ++dx) {
            const float fx = 1 - static_cast<float>(std::abs(dx)) / r1;
            row[r + dx] = (r < 4 || dx * dx + dy * dy <= r * r) ? fx * fx * fx * fy * fy * fy : 0.0f;
        }
    }
    return k;
}

void ScatterDoFLayer(const RGBABuffer& L, const PlaneBuffer& D, const PlaneBuffer& Z, const BytePlane& E,
                     float zMax, const Rect& rect, RGBABuffer& O, PlaneBuffer& OD) {
    const int w = L.width, h = L.height;
    const int y0 = std::max(1, rect.top), y1 = std::min(h - 1, rect.bottom);
    const int x0 = std::max(1, rect.left), x1 = std::min(w - 1, rect.right);

    PlaneBuffer W(w, h);
    std::memset(W.data, 0, sizeof(float) * static_cast<size_t>(W.stride) * static_cast<size_t>(h));
    std::memcpy(static_cast<void*>(O.data), L.data, sizeof(RGBAPixel) * static_cast<size_t>(L.stride) * h);
    std::memcpy(OD.data, D.data, sizeof(float) * static_cast<size_t>(D.stride) * static_cast<size_t>(h));

    RowLocks locks(h);
    std::mutex cacheLock;
    std::map<int, std::unique_ptr<PlaneBuffer>> discs;
    const auto disc = [&](int r) -> const PlaneBuffer& {
        std::lock_guard<std::mutex> g(cacheLock);
        auto& k = discs[r];
        if (!k) k = std::make_unique<PlaneBuffer>(MakeDiscKernel(r));
        return *k;
    };

    ParallelRows(y0, y1, [&](int y) {
        const uint8_t* e = E.Row(y);
        const RGBAPixel* lrow = L.Row(y);
        const float* drow = D.Row(y);
        int lastR = -1;
        const PlaneBuffer* kernel = nullptr;
        for (int x = x0; x < x1; ++x) {
            const int r = e[x];
            if (r == 0) continue;
            const RGBAPixel& p = lrow[x];
            if (p.a == 0.0f) continue;
            const Vec4 pv = Vec4::Load(&p.r);
            const float d = drow[x];
            if (r != lastR) {  // the cache is only consulted when the radius changes
                kernel = &disc(r);
                lastR = r;
            }
            const int dyMin = -std::min(r, y), dyMax = std::min(r, h - 1 - y);
            const int dxMin = -std::min(r, x), dxMax = std::min(r, w - 1 - x);
            for (int dy = dyMin; dy <= dyMax; ++dy) {
                const int ty = y + dy;
                const float* krow = kernel->Row(r + dy) + r;
                const float* zrow = Z.Row(ty);
                const RGBAPixel* ltrow = L.Row(ty);
                RowLockGuard guard(locks, ty);
                RGBAPixel* orow = O.Row(ty);
                float* odrow = OD.Row(ty);
                float* wrow = W.Row(ty);
                for (int dx = dxMin; dx <= dxMax; ++dx) {
                    const int tx = x + dx;
                    if (!(zrow[tx] <= zMax) || ltrow[tx].a != 0.0f) continue;
                    const float k = krow[dx];
                    (Vec4::Load(&orow[tx].r) + Vec4(k) * pv).Store(&orow[tx].r);
                    odrow[tx] += k * d;
                    wrow[tx] += k;
                }
            }
        }
    });

    O.DivideByWeights(W);
    OD.DivideBy(W);
}

}  // namespace Keldra2
