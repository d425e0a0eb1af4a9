// The scripted demonstration used for screenshots (see demo.cpp).
#pragma once

void StartDemoIfAsked();
