#include "gl_fixture.h"

using namespace kevra::render;
using gltest::GLBackendTest;
using gltest::Recorder;
