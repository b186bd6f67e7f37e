// The render, scene, renderer, frame-window and colour notifications. Their
// work arrives with the capture logic; until then they only receive.
#include "engine/host/notification_handler.h"

namespace Keldra2 {

void NotificationHandler::HandleFilePostOpen(void*, NotifyInfo*) {}
void NotificationHandler::HandleFilePreSave(void*, NotifyInfo*) {}
void NotificationHandler::HandlePostRendererChange(void*, NotifyInfo*) {}
void NotificationHandler::HandlePreRender(void*, NotifyInfo*) {}
void NotificationHandler::HandlePostRender(void*, NotifyInfo*) {}
void NotificationHandler::HandleImageViewerVisible(void*, NotifyInfo*) {}
void NotificationHandler::HandlePreRenderFrame(void*, NotifyInfo*) {}
void NotificationHandler::HandlePostRenderFrame(void*, NotifyInfo*) {}
void NotificationHandler::HandleUIColorsChanged(void*, NotifyInfo*) {}

}  // namespace Keldra2
