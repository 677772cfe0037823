#pragma once

// Everything of the reactive layer: signals and their operators, subjects, schedulers,
// commands, observable properties and key paths, and the notification centre.

#include <platform/reactive/command.h>
#include <platform/reactive/disposable.h>
#include <platform/reactive/notification_center.h>
#include <platform/reactive/observable_object.h>
#include <platform/reactive/property.h>
#include <platform/reactive/scheduler.h>
#include <platform/reactive/signal.h>
#include <platform/reactive/subject.h>
