// A lower layer that reaches up: the layer check must refuse this tree.
#pragma once

#include "errors/exception.h"
#include "messages/setup_messages.h"
