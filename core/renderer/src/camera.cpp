/*
 * Stores a view volume and turns it, with the camera's position and rotation, into view and
 * projection matrices.
 */
#include <kevra/renderer/camera.h>

#include <glm/gtc/matrix_transform.hpp>

namespace kevra::render {

void Camera::SetOrtho(double l, double r, double b, double t, double n, double f)
{
    left = l;
    right = r;
    bottom = b;
    top = t;
    near = n;
    far = f;
    perspective = false;
}

void Camera::SetFrustum(double l, double r, double b, double t, double n, double f)
{
    SetOrtho(l, r, b, t, n, f);
    // Must follow SetOrtho, which resets the flag.
    perspective = true;
}

void Camera::GetProjectionParams(double& l, double& r, double& b, double& t, double& n, double& f) const
{
    l = left;
    r = right;
    b = bottom;
    t = top;
    n = near;
    f = far;
}

glm::dmat4 Camera::ComputeViewMatrix() const
{
    // The inverse of the camera's placement: points are first shifted by minus its position, then
    // turned back by its rotation in degrees.
    glm::dmat4 rotate = glm::rotate(glm::dmat4(1.0), glm::radians(-static_cast<double>(rotation)), glm::dvec3(0, 0, 1));
    glm::dmat4 translate = glm::translate(glm::dmat4(1.0), glm::dvec3(-x, -y, -z));
    return rotate * translate;
}

glm::dmat4 Camera::ComputeProjectionMatrix() const
{
    glm::dmat4 m(1.0);
    // glm indexes by column, then row. Both forms map z = n to -1 and z = f to 1, with depth
    // growing along +z; in perspective w becomes z. Opposite planes must differ, since their
    // distances are divisors.
    double l = left, r = right, b = bottom, t = top, n = near, f = far;
    if (!perspective) {
        m[0][0] = 2 / (r - l);
        m[1][1] = 2 / (t - b);
        m[2][2] = 2 / (f - n);
        m[3][0] = -(r + l) / (r - l);
        m[3][1] = -(t + b) / (t - b);
        m[3][2] = -(f + n) / (f - n);
        m[3][3] = 1;
    } else {
        m[0][0] = 2 * n / (r - l);
        m[1][1] = 2 * n / (t - b);
        m[2][0] = -(r + l) / (r - l);
        m[2][1] = -(t + b) / (t - b);
        m[2][2] = (f + n) / (f - n);
        m[2][3] = 1;
        m[3][2] = -2 * f * n / (f - n);
        m[3][3] = 0;
    }
    return m;
}

} // namespace kevra::render
