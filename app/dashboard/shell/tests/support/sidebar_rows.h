#pragma once

#include <app/dashboard/shell/sidebar_view_model.h>

#include <gtest/gtest.h>

#include <string>

// The team folder row with that title; a missing row fails the test.
inline QVSidebarItem::Ptr folderRowNamed(const QVSidebarViewModel& viewModel, const std::string& name)
{
    for (const auto& row : viewModel.folderItems().value())
        if (row->title() == name)
            return row;
    ADD_FAILURE() << name;
    return nullptr;
}
