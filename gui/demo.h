// The scripted demonstration used for screenshots (see demo.cpp).
#pragma once

class Console;

void StartDemoIfAsked(Console& console);
