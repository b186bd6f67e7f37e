/*
 * Builds one fixed scene and returns it by value: a checkered ground plane, four spheres, a
 * camera, a sun and a two-colour sky. The plane has to be added first, because it takes node id 1
 * and the spheres derive their ids from the number of objects already stored.
 */
#include "platform/app/renderer/scene.h"

#include <cmath>

namespace hostrender {

Scene BuiltInScene() {
    Scene s;
    SceneObject ground;
    ground.kind = SceneObject::kPlane;
    ground.name = L"Ground";
    ground.planeY = 0;
    ground.material.diffuse = {0.55f, 0.55f, 0.5f};
    ground.material.checker = true;
    ground.material.specular = 0.05f;
    ground.material.mtlId = 1;
    ground.nodeId = 1;
    s.objects.push_back(ground);

    auto sphere = [&](const wchar_t* name, Vec c, float r, Vec diffuse, float spec, float reflect,
                      Vec emission, Vec velocity, int mtl) {
        SceneObject o;
        o.kind = SceneObject::kSphere;
        o.name = name;
        o.center = c;
        o.radius = r;
        o.material.diffuse = diffuse;
        o.material.specular = spec;
        o.material.shininess = 80;
        o.material.reflect = reflect;
        o.material.emission = emission;
        o.material.mtlId = mtl;
        o.velocity = velocity;
        // The id is taken before the push, so it is the object's position counted from one:
        // RedBall finds one object in the list and gets 2, Lamp gets 5.
        o.nodeId = static_cast<int>(s.objects.size()) + 1;
        s.objects.push_back(o);
    };
    // Each sphere's centre height equals its radius, so all four rest on the plane at y = 0.
    sphere(L"RedBall", {-1.6f, 1.0f, 0.0f}, 1.0f, {0.8f, 0.12f, 0.1f}, 1.5f, 0.0f, {}, {0.05f, 0, 0}, 2);
    sphere(L"ChromeBall", {0.6f, 0.8f, 1.2f}, 0.8f, {0.15f, 0.15f, 0.17f}, 4.0f, 0.6f, {}, {}, 3);
    sphere(L"BlueBall", {1.9f, 0.6f, -1.0f}, 0.6f, {0.1f, 0.25f, 0.85f}, 1.0f, 0.1f, {}, {0, 0.02f, 0}, 4);
    sphere(L"Lamp", {-0.2f, 0.35f, 2.6f}, 0.35f, {0.9f, 0.8f, 0.6f}, 0.0f, 0.0f, {12.0f, 8.0f, 3.5f}, {}, 5);

    s.camera.eye = {0.0f, 2.4f, 8.5f};
    s.camera.target = {0.0f, 0.7f, 0.0f};
    s.camera.fovDegrees = 40;
    Vec sun{-0.5f, 0.8f, 0.45f};
    float len = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
    // Scene keeps this direction at unit length: the vector above is about 1.045 long and becomes
    // roughly (-0.478, 0.765, 0.431).
    s.sunDirection = {sun.x / len, sun.y / len, sun.z / len};
    s.sunColor = {3.2f, 3.0f, 2.7f};
    s.skyZenith = {0.18f, 0.32f, 0.7f};
    s.skyHorizon = {0.75f, 0.82f, 0.95f};
    return s;
}

}  // namespace hostrender
