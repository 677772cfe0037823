#pragma once

// The numbers that shape the camera's motion and flights, in one place.
namespace kevra::viewer::flight {

// Curvature of the eagle flight: path flights swoop more than free-navigation ones.
inline constexpr double kPathRho = 1.4;
inline constexpr double kFreeNavRho = 1.15;

// Curve lengths (× 1000) below and above which the base duration stays at its bounds.
inline constexpr float kShortCurve = 300.0f;
inline constexpr float kLongCurve = 5300.0f;
inline constexpr double kShortestBase = 1200;
inline constexpr double kLongestBase = 3000;
inline constexpr double kBasePerCurve = 0.36;
inline constexpr double kPaceDivisor = 1.34;
inline constexpr float kLongestFlight = 5000.0f;
// A flight without movement, or one between cameras whose curve is undefined.
inline constexpr float kStillFlight = 1200.0f;

// Hops this small go straight, without the eagle curve.
inline constexpr double kSlideshowMaxTurn = 5;
inline constexpr double kSlideshowMaxZoomChange = 0.3;
inline constexpr double kSlideshowMaxDistanceInWidths = 1.8;

// 2^-49: below this relative change two cameras are the same.
inline constexpr double kSameCamera = 1.7763568394002505e-15;

// Each frame a value moves 1 - base^dt of the remaining way (dt in milliseconds).
inline constexpr double kApproachBase = 0.9916890167;
inline constexpr float kRotationApproachBase = 0.991689f;

// Where an approach snaps to its target.
inline constexpr float kPanSnapWindowUnits = 0.5f;
inline constexpr double kZoomSnapReciprocal = static_cast<double>(5e-6f);
inline constexpr float kRotationSnapDegrees = 0.05f;

} // namespace kevra::viewer::flight
