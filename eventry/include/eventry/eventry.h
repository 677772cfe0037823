#pragma once

// The whole exported interface of the library.
#include <eventry/activity_info_provider.h>
#include <eventry/json_representable.h>
#include <eventry/kevra_facts.h>
#include <eventry/kevra_info_provider.h>
#include <eventry/log_environment_provider.h>
#include <eventry/log_field.h>
#include <eventry/log_field_base.h>
#include <eventry/log_field_values.h>
#include <eventry/log_line.h>
#include <eventry/log_line_base.h>
#include <eventry/mac_log_line_base.h>
#include <eventry/version.h>
