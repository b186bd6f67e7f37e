/*
 * Ray-traces a small scene of spheres and a floor into a bitmap, its render elements and the
 * G-buffer channels. RenderScene splits the image into buckets and runs them either one by one at
 * a fixed pace or in parallel. For each pixel it casts camera rays, finds the nearest object with
 * Intersect and colours it with ShadeHit, which casts further rays for shadows and reflections.
 * BakeNode reuses the same shading for points laid out over one object's surface. Bucket threads
 * share the scene read-only and write separate pixels, while bucket choice is guarded by a mutex.
 */
#include "platform/app/renderer/renderer.h"

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/sdk/gbuffer.h"

namespace hostrender {
namespace {

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// Multiplies component by component, which is how a light colour is filtered by a surface colour.
inline Vec operator*(Vec a, Vec b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec Normalize(Vec a) {
    float l = std::sqrt(Dot(a, a));
    // A zero vector comes back unchanged instead of being divided by zero.
    return l > 0 ? a * (1.0f / l) : a;
}

constexpr float kPi = 3.14159265358979f;
constexpr float kFar = std::numeric_limits<float>::max();

// The record doubles as search state: t is the nearest distance so far and object stays -1 on a
// miss. Start each query with a fresh one, since an old t would hide farther objects.
struct Hit {
    float t = kFar;
    int object = -1;
    Vec p, n;
    float u = 0, v = 0;
};

// Scene state at one frame: objects moved along their velocities.
struct FrameScene {
    // Held by pointer, so the scene must outlive this object.
    const Scene* scene;
    std::vector<Vec> centers;
    FrameScene(const Scene& s, int frame) : scene(&s) {
        for (const auto& o : s.objects) centers.push_back(o.center + o.velocity * static_cast<float>(frame));
    }
};

// Finds the nearest object along the ray and fills in point, normal and texture coordinates for
// that one alone. The direction must have unit length, because the sphere equation below leaves
// out its squared length.
bool Intersect(const FrameScene& fs, Vec o, Vec d, Hit& hit, int skip = -1) {
    const auto& objs = fs.scene->objects;
    for (int i = 0; i < static_cast<int>(objs.size()); ++i) {
        if (i == skip) continue;
        const SceneObject& obj = objs[i];
        float t;
        if (obj.kind == SceneObject::kPlane) {
            // A ray nearly parallel to the floor would divide by almost zero.
            if (std::fabs(d.y) < 1e-6f) continue;
            t = (obj.planeY - o.y) / d.y;
            // The small lower limit rejects a surface the ray starts on; the upper one keeps the
            // nearest hit.
            if (t <= 1e-4f || t >= hit.t) continue;
            // A finite floor, so the horizon shows sky.
            Vec p = o + d * t;
            if (std::fabs(p.x) > 40 || std::fabs(p.z) > 40) continue;
        } else {
            Vec oc = o - fs.centers[i];
            // This is half the usual linear coefficient, so the roots are -b ± sqrt(b² - c). From
            // 5 units in front of a sphere of radius 1, b = -5, c = 24 and disc = 1, which gives
            // distances 4 and 6.
            float b = Dot(oc, d);
            float c = Dot(oc, oc) - obj.radius * obj.radius;
            float disc = b * b - c;
            if (disc < 0) continue;
            float sq = std::sqrt(disc);
            t = -b - sq;
            // When the near root lies behind the start, as it does inside the sphere, the far one
            // is tried.
            if (t <= 1e-4f) t = -b + sq;
            if (t <= 1e-4f || t >= hit.t) continue;
        }
        hit.t = t;
        hit.object = i;
    }
    if (hit.object < 0) return false;
    const SceneObject& obj = objs[hit.object];
    hit.p = o + d * hit.t;
    if (obj.kind == SceneObject::kPlane) {
        hit.n = {0, 1, 0};
        hit.u = hit.p.x * 0.25f;
        hit.v = hit.p.z * 0.25f;
    } else {
        hit.n = Normalize(hit.p - fs.centers[hit.object]);
        // The angle runs from -π to π and maps to 0..1, with the +x direction at 0.5. The v below
        // is 0 at the top of the sphere and 1 at the bottom.
        hit.u = 0.5f + std::atan2(hit.n.z, hit.n.x) / (2 * kPi);
        // Rounding can push the component slightly past 1, where acos would return NaN.
        hit.v = std::acos(std::clamp(hit.n.y, -1.0f, 1.0f)) / kPi;
    }
    return true;
}

Vec Sky(const Scene& s, Vec d) {
    // Directions below the horizon get the plain horizon colour.
    float t = std::clamp(d.y, 0.0f, 1.0f);
    Vec sky = s.skyHorizon * (1 - t) + s.skyZenith * t;
    float sun = std::max(0.0f, Dot(d, s.sunDirection));
    // The high power keeps the sun small: looking straight at it adds 6 times its colour, but at a
    // cosine of 0.99 only about 0.11 times.
    return sky + s.sunColor * (std::pow(sun, 400.0f) * 6.0f);
}

struct Shade {
    Vec diffuse, specular, emission, total;
};

// Adds sunlight with shadow, ambient light, highlight and emission, then mixes in a reflection.
// viewDir points from the eye towards the surface, and depth counts the reflections already
// followed.
Shade ShadeHit(const FrameScene& fs, const Hit& h, Vec viewDir, int depth) {
    const Scene& s = *fs.scene;
    const Material& m = s.objects[h.object].material;
    Vec albedo = m.diffuse;
    if (m.checker) {
        // floor keeps the squares equal in size across zero, where truncation would merge two of
        // them. At x = 3, z = 1 the indices are 1 and 0; their sum is odd, so the square is
        // darkened.
        int cx = static_cast<int>(std::floor(h.p.x * 0.5f)), cz = static_cast<int>(std::floor(h.p.z * 0.5f));
        if ((cx + cz) & 1) albedo = albedo * 0.35f;
    }
    Hit shadow;
    // The start is lifted along the normal so the surface does not shadow itself. A nearest
    // blocker that emits in its first component lets the sunlight pass.
    bool lit = !Intersect(fs, h.p + h.n * 1e-3f, s.sunDirection, shadow, -1) ||
               s.objects[shadow.object].material.emission.x > 0;
    float ndl = std::max(0.0f, Dot(h.n, s.sunDirection));
    Shade out;
    Vec ambient = (s.skyHorizon * 0.5f + s.skyZenith * 0.5f) * 0.25f;
    out.diffuse = albedo * (s.sunColor * (lit ? ndl : 0.0f) + ambient);
    if (m.specular > 0 && lit && ndl > 0) {
        // viewDir is subtracted because the half vector needs the direction back to the eye.
        Vec half = Normalize(s.sunDirection - viewDir);
        float spec = std::pow(std::max(0.0f, Dot(h.n, half)), m.shininess) * m.specular;
        out.specular = s.sunColor * spec;
    }
    out.emission = m.emission;
    out.total = out.diffuse + out.specular + out.emission;
    // The camera hit has depth 0, so a path follows at most two reflections and facing mirrors
    // cannot recurse forever.
    if (m.reflect > 0 && depth < 2) {
        Vec r = viewDir - h.n * (2 * Dot(viewDir, h.n));
        Hit rh;
        Vec rc =
            Intersect(fs, h.p + h.n * 1e-3f, r, rh, -1) ? ShadeHit(fs, rh, r, depth + 1).total : Sky(s, r);
        // Only the total is mixed. The separate parts keep their unreflected values, so on a
        // reflective surface they do not add up to the total.
        out.total = out.total * (1 - m.reflect) + rc * m.reflect;
    }
    return out;
}

struct CameraFrame {
    Vec eye, forward, right, up;
    float tanHalf, aspect;
    CameraFrame(const Camera& c, int w, int h) {
        eye = c.eye;
        forward = Normalize(c.target - c.eye);
        // The view direction must not be vertical: its cross product with the y axis would be
        // zero, leaving no right or up axis.
        right = Normalize(Cross(forward, Vec{0, 1, 0}));
        up = Cross(right, forward);
        // Dividing by 360 halves the angle as it is converted to radians: 90 degrees gives a
        // tangent of 1. The angle spans the image height, and the width follows from the aspect.
        tanHalf = std::tan(c.fovDegrees * kPi / 360.0f);
        aspect = static_cast<float>(w) / std::max(1, h);
    }
    Vec Ray(float px, float py, int w, int h) const {
        float sx = (2 * px / w - 1) * tanHalf * aspect;
        // Pixel rows count downwards while up points upwards, hence the reversed sign compared
        // with sx.
        float sy = (1 - 2 * py / h) * tanHalf;
        return Normalize(forward + right * sx + up * sy);
    }
    // Screen position of a point, in pixels.
    bool Project(Vec p, int w, int h, float& px, float& py) const {
        Vec d = p - eye;
        float z = Dot(d, forward);
        // A point behind the eye or level with it has no screen position; px and py are then left
        // as they were.
        if (z <= 1e-5f) return false;
        // Undoes the mapping in Ray, so a point on a pixel's ray projects back to that pixel.
        float sx = Dot(d, right) / (z * tanHalf * aspect);
        float sy = Dot(d, up) / (z * tanHalf);
        px = (sx + 1) * 0.5f * w;
        py = (1 - sy) * 0.5f * h;
        return true;
    }
};

// Clamps to 0..1 and rounds to the nearest byte: 0.5 becomes 128.
void PutColor3(Color24* c, Vec v) {
    c->r = static_cast<BYTE>(std::clamp(v.x, 0.0f, 1.0f) * 255 + 0.5f);
    c->g = static_cast<BYTE>(std::clamp(v.y, 0.0f, 1.0f) * 255 + 0.5f);
    c->b = static_cast<BYTE>(std::clamp(v.z, 0.0f, 1.0f) * 255 + 0.5f);
}

}  // namespace

bool ProjectPoint(const Scene& scene, Vec p, int w, int h, float& px, float& py) {
    return CameraFrame(scene.camera, w, h).Project(p, w, h, px, py);
}

// Tiles the image or the requested region and orders the tiles from the centre outwards. The list
// is empty without a target or when the clamped area has no pixels.
std::vector<BucketRect> BucketsFor(const RenderJob& job) {
    std::vector<BucketRect> buckets;
    if (!job.target) return buckets;
    const int w = job.target->Width(), h = job.target->Height(), b = std::max(8, job.bucketSize);
    BucketRect area = job.useRegion ? job.region : BucketRect{0, 0, w, h};
    area.x0 = std::clamp(area.x0, 0, w);
    area.x1 = std::clamp(area.x1, 0, w);
    area.y0 = std::clamp(area.y0, 0, h);
    area.y1 = std::clamp(area.y1, 0, h);
    // Edge buckets are cut to the area: a width of 100 with buckets of 64 gives columns 0 to 64
    // and 64 to 100.
    for (int y = area.y0; y < area.y1; y += b)
        for (int x = area.x0; x < area.x1; x += b)
            buckets.push_back({x, y, std::min(x + b, area.x1), std::min(y + b, area.y1)});
    const float cx = (area.x0 + area.x1) * 0.5f, cy = (area.y0 + area.y1) * 0.5f;
    // Squared distances are enough for ordering. The stable sort keeps tiles at equal distance in
    // row order, so the sequence is repeatable.
    std::stable_sort(buckets.begin(), buckets.end(), [&](const BucketRect& a, const BucketRect& c) {
        auto dist = [&](const BucketRect& r) {
            float dx = (r.x0 + r.x1) * 0.5f - cx, dy = (r.y0 + r.y1) * 0.5f - cy;
            return dx * dx + dy * dy;
        };
        return dist(a) < dist(c);
    });
    return buckets;
}

// Returns false before drawing anything if the target is missing or empty or an element differs in
// size, and also after a cancel, when the finished buckets stay in the target.
bool RenderScene(const Scene& scene, RenderJob& job) {
    if (!job.target || job.target->Width() <= 0 || job.target->Height() <= 0) return false;
    const int w = job.target->Width(), h = job.target->Height();
    for (auto& e : job.elements)
        if (!e.second || e.second->Width() != w || e.second->Height() != h) return false;
    GBuffer* gb = job.gbufferChannels ? job.target->Storage()->CreateChannels(job.gbufferChannels)
                                      : job.target->Storage()->GetGBuffer();
    // Without requested channels, an existing G-buffer is updated for a region render only; a full
    // frame leaves it alone.
    if (gb && job.gbufferChannels == 0 && !job.useRegion) gb = nullptr;
    const FrameScene fs(scene, job.frame);
    // The following frame serves only to measure how far each object moves.
    const FrameScene next(scene, job.frame + 1);
    const CameraFrame cam(scene.camera, w, h);
    const std::vector<BucketRect> buckets = BucketsFor(job);
    // Samples are counted per side, so 3 means 9 rays for each pixel.
    const int n = std::max(1, job.samples);

    // May run on several threads at once, so its row buffers are local and its pixels belong to
    // this bucket alone.
    auto renderBucket = [&](const BucketRect& r) {
        const int bw = r.x1 - r.x0;
        std::vector<BMM_Color_fl> row(bw);
        std::vector<std::vector<BMM_Color_fl>> elemRows(job.elements.size(), std::vector<BMM_Color_fl>(bw));
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                Vec sum, sumD, sumS, sumE;
                float alpha = 0, sumZ = 0;
                Hit centre;
                int centreHits = 0;
                for (int sy = 0; sy < n; ++sy)
                    for (int sx = 0; sx < n; ++sx) {
                        // Rays pass through the middle of each subcell: with 2 per side, at 0.25
                        // and 0.75 of the pixel.
                        Vec d = cam.Ray(x + (sx + 0.5f) / n, y + (sy + 0.5f) / n, w, h);
                        Hit hit;
                        if (Intersect(fs, cam.eye, d, hit)) {
                            Shade s = ShadeHit(fs, hit, d, 0);
                            sum = sum + s.total;
                            sumD = sumD + s.diffuse;
                            sumS = sumS + s.specular;
                            sumE = sumE + s.emission;
                            alpha += 1;
                            const float zd = Dot(hit.p - cam.eye, cam.forward);
                            // Near is bright: with limits 0 and 100, a depth of 25 adds 0.75.
                            // Missed samples add nothing and so count as farthest.
                            sumZ += std::clamp((job.zDepthMax - zd) / (job.zDepthMax - job.zDepthMin), 0.0f,
                                               1.0f);
                        } else {
                            // Sky adds colour but no alpha, which leaves alpha as the fraction of
                            // samples that hit an object.
                            sum = sum + Sky(scene, d);
                        }
                        // For an even count this is the sample just right of and below the middle,
                        // since a pixel then has no exact centre ray.
                        if (sx == n / 2 && sy == n / 2) centre = hit;
                    }
                const float k = 1.0f / (n * n);
                row[x - r.x0] = {sum.x * k, sum.y * k, sum.z * k, alpha * k};
                for (size_t e = 0; e < job.elements.size(); ++e) {
                    if (job.elements[e].first == kZDepthElement) {
                        elemRows[e][x - r.x0] = {sumZ * k, sumZ * k, sumZ * k, 1.0f};
                        continue;
                    }
                    // Kinds without a match here receive the full colour.
                    Vec v = job.elements[e].first == kDiffuseElement    ? sumD
                            : job.elements[e].first == kSpecularElement ? sumS
                            : job.elements[e].first == kEmissionElement ? sumE
                                                                        : sum;
                    elemRows[e][x - r.x0] = {v.x * k, v.y * k, v.z * k, alpha * k};
                }
                if (!gb) continue;
                // Coverage: samples that hit the centre sample's object.
                if (centre.object >= 0) {
                    // The rays are cast again because the centre object was not yet known when the
                    // first samples were traced.
                    for (int sy = 0; sy < n; ++sy)
                        for (int sx = 0; sx < n; ++sx) {
                            Hit hit;
                            Intersect(fs, cam.eye, cam.Ray(x + (sx + 0.5f) / n, y + (sy + 0.5f) / n, w, h),
                                      hit);
                            if (hit.object == centre.object) ++centreHits;
                        }
                }
                // The channels cover the whole image, so the index uses the full width even when a
                // region is rendered.
                const size_t i = static_cast<size_t>(y) * w + x;
                const bool hitSomething = centre.object >= 0;
                const SceneObject* obj = hitSomething ? &scene.objects[centre.object] : nullptr;
                // The large negative depth marks background; the range pass at the end relies on
                // it to skip such pixels.
                if (auto* z = static_cast<float*>(gb->GetChannel(BMM_CHAN_Z)))
                    z[i] = hitSomething ? Dot(centre.p - cam.eye, cam.forward) : -1.0e30f;
                if (auto* m = static_cast<BYTE*>(gb->GetChannel(BMM_CHAN_MTL_ID)))
                    m[i] = hitSomething ? static_cast<BYTE>(obj->material.mtlId) : 0;
                if (auto* o = static_cast<WORD*>(gb->GetChannel(BMM_CHAN_NODE_ID)))
                    o[i] = hitSomething ? static_cast<WORD>(obj->nodeId) : 0;
                // Background gets 0xFFFF here, unlike the node id channel above, where it gets 0.
                if (auto* o = static_cast<WORD*>(gb->GetChannel(BMM_CHAN_NODE_RENDER_ID)))
                    o[i] = hitSomething ? static_cast<WORD>(obj->nodeId) : 0xFFFF;
                if (auto* uv = static_cast<Point2*>(gb->GetChannel(BMM_CHAN_UV)))
                    uv[i] = hitSomething ? Point2{centre.u, centre.v} : Point2{};
                if (auto* nn = static_cast<ULONG*>(gb->GetChannel(BMM_CHAN_NORMAL))) {
                    // Normals in camera space, as renderers hand them over.
                    Vec cn{Dot(centre.n, cam.right), Dot(centre.n, cam.up), -Dot(centre.n, cam.forward)};
                    // Forward was negated, so a surface facing the camera has a positive z.
                    // Background stores 0.
                    nn[i] = hitSomething ? CompressNormal({cn.x, cn.y, cn.z}) : 0;
                }
                if (auto* rp = static_cast<RealPixel*>(gb->GetChannel(BMM_CHAN_REALPIX))) {
                    const BMM_Color_fl& c = row[x - r.x0];
                    rp[i] = MakeRealPixel(c.r, c.g, c.b);
                }
                if (auto* cov = static_cast<BYTE*>(gb->GetChannel(BMM_CHAN_COVERAGE)))
                    cov[i] = static_cast<BYTE>(centreHits * 255 / (n * n));
                if (auto* bg = static_cast<Color24*>(gb->GetChannel(BMM_CHAN_BG)))
                    PutColor3(&bg[i], Sky(scene, cam.Ray(x + 0.5f, y + 0.5f, w, h)));
                // This is the material's plain colour, without the checker pattern or any light.
                if (auto* col = static_cast<Color24*>(gb->GetChannel(BMM_CHAN_COLOR)))
                    PutColor3(&col[i], hitSomething ? obj->material.diffuse : Vec{});
                if (auto* tr = static_cast<Color24*>(gb->GetChannel(BMM_CHAN_TRANSP))) tr[i] = Color24{};
                if (auto* wt = static_cast<Color24*>(gb->GetChannel(BMM_CHAN_WEIGHT)))
                    PutColor3(&wt[i], Vec{1, 1, 1} * (centreHits / float(n * n)));
                // Sets one low bit for each sixteenth covered: 3 hits of 4 samples give 12 bits,
                // 0x0FFF. The unsigned 32-bit constant keeps the shift by 16 for full coverage
                // valid.
                if (auto* mask = static_cast<WORD*>(gb->GetChannel(BMM_CHAN_MASK)))
                    mask[i] = static_cast<WORD>((1u << std::min(16, centreHits * 16 / (n * n))) - 1);
                if (auto* vel = static_cast<Point2*>(gb->GetChannel(BMM_CHAN_VELOC))) {
                    Point2 v{};
                    if (hitSomething) {
                        // Both points go through the same camera, so the vector in pixels holds
                        // object motion alone. It stays zero if either point cannot be projected.
                        Vec moved = centre.p + (next.centers[centre.object] - fs.centers[centre.object]);
                        float ax, ay, bx, by;
                        if (cam.Project(centre.p, w, h, ax, ay) && cam.Project(moved, w, h, bx, by))
                            v = {bx - ax, by - ay};
                    }
                    vel[i] = v;
                }
            }
            job.target->PutPixels(r.x0, y, bw, row.data());
            for (size_t e = 0; e < job.elements.size(); ++e)
                job.elements[e].second->PutPixels(r.x0, y, bw, elemRows[e].data());
        }
        // Called once the bucket's rows are in all bitmaps, on the thread that rendered it, so the
        // parallel path can make overlapping calls.
        if (job.onBucket) job.onBucket(r);
    };

    // The b-th bucket to render: the job's order, or the chooser's pick among
    // those not started yet.
    std::mutex pickMutex;
    // A separate copy shrinks as buckets are handed out. It cannot run empty early, because take
    // is called at most once for each bucket.
    std::vector<BucketRect> pending = buckets;
    auto take = [&](size_t b) {
        if (!job.nextBucket) return buckets[b];
        // The lock spans both the choice and the removal; otherwise two threads could pick the
        // same bucket or see the list change under them.
        std::lock_guard<std::mutex> lock(pickMutex);
        const int pick = job.nextBucket(pending);
        // An index outside the list falls back to the first waiting bucket.
        const size_t i =
            pick >= 0 && static_cast<size_t>(pick) < pending.size() ? static_cast<size_t>(pick) : 0;
        const BucketRect r = pending[i];
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        return r;
    };

    // Records that work was really skipped. A cancel request arriving after the last bucket has
    // started does not set it, so the render still counts as complete.
    std::atomic<bool> cancelled{false};
    auto isCancelled = [&] { return job.cancel && job.cancel->load(); };
    // The paced path renders on the calling thread and does not use the thread count.
    if (job.bucketDelayMs > 0) {
        using Clock = std::chrono::steady_clock;
        const auto delay = std::chrono::milliseconds(job.bucketDelayMs);
        // Due times count from this one start: with a delay of 100 ms the buckets are due at 100,
        // 200 and 300 ms, so rendering time does not add to the pace.
        const auto start = Clock::now();
        for (size_t b = 0; b < buckets.size() && !cancelled; ++b) {
            // Sleep in short steps so that a cancel is seen within a few ms.
            const auto due = start + delay * static_cast<long>(b + 1);
            for (auto now = Clock::now(); now < due && !isCancelled(); now = Clock::now())
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(due - now, std::chrono::milliseconds(10)));
            if (isCancelled()) {
                cancelled = true;
                break;
            }
            renderBucket(take(b));
        }
    } else {
        // The arena limits the threads for this render alone; zero or less leaves the number to
        // TBB.
        tbb::task_arena arena(job.threads > 0 ? job.threads : tbb::task_arena::automatic);
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, buckets.size(), 1),
                              [&](const tbb::blocked_range<size_t>& range) {
                                  for (size_t b = range.begin(); b != range.end(); ++b) {
                                      if (isCancelled()) {
                                          cancelled = true;
                                          // Ends this range only. The other ranges check the
                                          // request themselves before their next bucket, and
                                          // buckets already begun are finished.
                                          return;
                                      }
                                      renderBucket(take(b));
                                  }
                              });
        });
    }

    if (gb) {
        // Ranges the capture reads: depth over the hit pixels, velocity per axis.
        gb->ClearRanges();
        // The scan covers the whole channel, so after a region render the range also takes in
        // pixels outside that region.
        if (auto* z = static_cast<const float*>(gb->GetChannel(BMM_CHAN_Z))) {
            float lo = kFar, hi = -kFar;
            for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
                if (z[i] > -1.0e29f) {
                    lo = std::min(lo, z[i]);
                    hi = std::max(hi, z[i]);
                }
            // With no hit pixel the limits stay crossed, and no depth range is set.
            if (lo <= hi) gb->SetChannelRange(0, &lo, &hi, 1);
        }
        if (auto* vel = static_cast<const Point2*>(gb->GetChannel(BMM_CHAN_VELOC))) {
            // Background pixels count here with their zero velocity, unlike in the depth range.
            float lo[2] = {kFar, kFar}, hi[2] = {-kFar, -kFar};
            for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
                lo[0] = std::min(lo[0], vel[i].x);
                hi[0] = std::max(hi[0], vel[i].x);
                lo[1] = std::min(lo[1], vel[i].y);
                hi[1] = std::max(hi[1], vel[i].y);
            }
            gb->SetChannelRange(11, lo, hi, 2);
        }
    }
    return !cancelled;
}

// Shades one object, given by its index in the scene, at points spread over its surface so that
// the bitmap can serve as its texture. Objects stand at their frame 0 positions. A bad index or a
// missing target returns false.
bool BakeNode(const Scene& scene, int node, ElementKind kind, Bitmap* target) {
    if (!target || node < 0 || node >= static_cast<int>(scene.objects.size())) return false;
    const SceneObject& obj = scene.objects[node];
    const FrameScene fs(scene, 0);
    const int w = target->Width(), h = target->Height();
    // Rows are independent and each has its own buffer, so they can run in parallel.
    tbb::parallel_for(0, h, [&](int y) {
        std::vector<BMM_Color_fl> row(w);
        for (int x = 0; x < w; ++x) {
            float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            Hit hit;
            // No camera ray is traced: the hit is filled in by hand with the object, point and
            // normal that ShadeHit reads.
            hit.object = node;
            if (obj.kind == SceneObject::kPlane) {
                // The bitmap covers a square of the floor from -8 to 8 on both axes, centred on
                // the origin.
                hit.p = {(u - 0.5f) * 16, obj.planeY, (v - 0.5f) * 16};
                hit.n = {0, 1, 0};
            } else {
                // The reverse of the sphere mapping in Intersect: u = 0.5 faces +x and v = 0 is
                // the top.
                float phi = (u - 0.5f) * 2 * kPi, theta = v * kPi;
                hit.n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                hit.p = fs.centers[node] + hit.n * obj.radius;
            }
            // Highlights and reflections depend on the viewer, so they are baked as seen from the
            // scene's camera.
            Vec view = Normalize(hit.p - scene.camera.eye);
            Shade s = ShadeHit(fs, hit, view, 0);
            Vec c = kind == kDiffuseElement    ? s.diffuse
                    : kind == kSpecularElement ? s.specular
                    : kind == kEmissionElement ? s.emission
                                               : s.total;
            row[x] = {c.x, c.y, c.z, 1.0f};
        }
        target->PutPixels(0, y, w, row.data());
    });
    return true;
}

}  // namespace hostrender
