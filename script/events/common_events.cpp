/*
 * Defines the hashed identifier of each common event as a static constant built from the text
 * given here. Most texts repeat the qualified member name, while five are plain names such as
 * "StreamEndEvent". The text, not the class name, is what gets hashed:
 * sProjectileHitSomethingEvent goes by "ProjectileHitSomething", so renaming a class leaves its
 * identifier alone, while editing a text changes it.
 */
#include "script/events/common_events.h"

const cHashedString<0> cLevelInitCompleteEvent::s_EventID("cLevelInitCompleteEvent::s_EventID");
const cHashedString<0> cLevelExitEvent::s_EventID("cLevelExitEvent::s_EventID");
const cHashedString<0> cCinematBeginEvent::s_EventID("cCinematBeginEvent::s_EventID");
const cHashedString<0> cCinematEndEvent::s_EventID("cCinematEndEvent::s_EventID");
const cHashedString<0> cAimingCollideEvent::s_EventID("AimingCollideEvent");
const cHashedString<0> cSteeringEnableEvent::s_EventID("SteeringEnableEvent");
const cHashedString<0> sAnimationStartedEvent::s_EventID("sAnimationStartedEvent::s_EventID");
const cHashedString<0> cProjectileBattedEvent::s_EventID("ProjectileBattedEvent");
const cHashedString<0> sProjectileHitSomethingEvent::s_EventID("ProjectileHitSomething");
const cHashedString<0> cStreamEndEvent::s_EventID("StreamEndEvent");
const cHashedString<0> cActorWarpedEvent::s_EventID("cActorWarpedEvent::s_EventID");
const cHashedString<0> sBreakerGotBrokeEvent::s_EventID("sBreakerGotBrokeEvent::s_EventID");
const cHashedString<0> sInventoryItemAddedEvent::s_EventID("sInventoryItemAddedEvent::s_EventID");
const cHashedString<0> sPhysicsObjectLockedEvent::s_EventID("sPhysicsObjectLockedEvent::s_EventID");
const cHashedString<0> sItemCreatedEvent::s_EventID("sItemCreatedEvent::s_EventID");
