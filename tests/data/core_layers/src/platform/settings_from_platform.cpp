// The interface reaching up into the records every layer above it reads.
#include "records/settings.h"
