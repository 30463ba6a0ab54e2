// PlayerWindow.h
#pragma once
