#pragma once

#include <kevra/foundation/bounds.h>
#include <kevra/foundation/color.h>
#include <kevra/renderer/fill_style.h>
#include <kevra/renderer/shader.h>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

namespace kevra::render {

// The program that draws a colour or gradient fill: solid fill for a colour, the simple
// linear or radial program for a two-stop padded gradient, the complex one for any other.
// A bitmap or empty fill is logged as an error and gets the solid fill program.
AvailableShaders ShaderForColorFill(const FillStyle& fill);

// A new record for the program, in the renderer's frame memory, from the fill; `bounds`
// are the filled geometry's, for gradients whose points are fractions of them. None for a
// program that draws no colour fill, or a fill of another kind than the program draws.
// The caller sets matrix and alpha.
ShaderConstant* CreateShaderParamsFromColorFill(AvailableShaders program, const FillStyle& fill, const Bounds2Df& bounds);

// The colour, a gradient's first stop, else opaque black.
Color GetFillColor(const FillStyle& fill);
// To the colour of a solid fill or of every stop; other fills stay as they are.
void ApplyColorTransform(FillStyle& fill, const ColorTransform& transform);
// Points given as fractions of the bounds, mapped into the bounds and then through the matrix.
void ConvertGradientBoxToPoints(const Bounds2Df& bounds, glm::vec2& p0, glm::vec2& p1, const glm::mat3& matrix);

} // namespace kevra::render
