// The package's polkit authentication agent: a PolkitAgentListener whose authentications ask in a Qt dialog.
#pragma once

#define POLKIT_AGENT_I_KNOW_API_IS_SUBJECT_TO_CHANGE
#include <polkitagent/polkitagent.h>

// A new listener, to be registered with polkit_agent_listener_register.
PolkitAgentListener* newAgentListener();
