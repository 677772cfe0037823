#pragma once

#include "manual_job_system.h"
#include "renderer_fixture.h"

#include <kevra/renderer/model_manager.h>

// The renderer over a recording back end in a begun frame, with jobs that wait until the
// test runs them; the models a test made go with the renderer's reset.
class ContentFixture : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        StartFrame();
    }
    void TearDown() override
    {
        renderer.DiscardDrawCommands();
        renderer.Reset();
        RendererFixture::TearDown();
    }
    kevra::render::ModelManager& models = renderer.GetModels();
    imagetest::ManualJobSystem jobs;
    imagetest::ScopedJobSystem scope { &jobs };
};
