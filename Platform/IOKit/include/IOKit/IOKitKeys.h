// Registry and matching keys.
#pragma once

// String constants shared by registry lookups, matching and notifications. Each macro expands to a
// plain literal, so a misspelled macro fails to compile, while a misspelled literal is just a
// different key.
#define kIOClassKey "IOClass"
#define kIOProviderClassKey "IOProviderClass"
#define kIOProbeScoreKey "IOProbeScore"
#define kIOMatchCategoryKey "IOMatchCategory"
#define kIODefaultMatchCategoryKey "IODefaultMatchCategory"
#define kIOPropertyMatchKey "IOPropertyMatch"
#define kIONameMatchKey "IONameMatch"
#define kIONameMatchedKey "IONameMatched"
#define kIOBundleIdentifierKey "CFBundleIdentifier"
#define kIOUserClientClassKey "IOUserClientClass"

#define kIOServicePlane "IOService"
#define kIOGeneralInterest "IOGeneralInterest"
#define kIOPublishNotification "IOServicePublish"
#define kIOFirstPublishNotification "IOServiceFirstPublish"
#define kIOMatchedNotification "IOServiceMatched"
#define kIOFirstMatchNotification "IOServiceFirstMatch"
// The text ends in "Terminate", not "Terminated", so use the macro instead of retyping it.
#define kIOTerminatedNotification "IOServiceTerminate"
