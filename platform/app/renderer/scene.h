// The built-in scene of the host's small renderer: a few spheres on a checkered
// plane under a bright sun, one of them emissive, so that glare, bloom and depth
// of field have something to work on.
#pragma once

#include <string>
#include <vector>

#include "platform/sdk/max_types.h"

namespace hostrender {

struct Vec {
    float x = 0, y = 0, z = 0;
};

struct Material {
    Vec diffuse;
    float specular = 0;
    float shininess = 32;
    Vec emission;
    float reflect = 0;
    bool checker = false;
    int mtlId = 1;
};

struct SceneObject {
    enum Kind { kSphere, kPlane } kind = kSphere;
    std::wstring name;
    Vec center;  // sphere
    float radius = 1;
    float planeY = 0;  // plane y = planeY, normal up
    Vec velocity;      // scene units per frame
    Material material;
    int nodeId = 0;  // 1-based object id
};

struct Camera {
    Vec eye, target;
    float fovDegrees = 45;
};

struct Scene {
    std::vector<SceneObject> objects;
    Camera camera;
    Vec sunDirection;  // towards the sun, normalised
    Vec sunColor;
    Vec skyZenith, skyHorizon;
};

Scene BuiltInScene();

}  // namespace hostrender
