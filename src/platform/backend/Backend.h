#pragma once
// The backend as game code sees it: accounts, the JSON database, file storage
// and remote configuration of the current client.
#include "platform/backend/AccessRules.h"
#include "platform/backend/Auth.h"
#include "platform/backend/Database.h"
#include "platform/backend/Error.h"
#include "platform/backend/Path.h"
#include "platform/backend/RemoteConfig.h"
#include "platform/backend/Session.h"
#include "platform/backend/Snapshot.h"
#include "platform/backend/Storage.h"
#include "platform/backend/Task.h"
#include "platform/backend/User.h"
