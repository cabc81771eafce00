import { useCallback, useEffect, useRef, useState } from "react";
import { backend, quiet } from "./bridge";
import type { ServerEntry } from "./deploy";
import { initApp } from "./initApp";
import { useRestfulMotion } from "./motion";
import LoadingScreen from "./components/LoadingScreen";
import TitleBar from "./components/TitleBar";
import NicknameDialog from "./components/NicknameDialog";
import UpdateDialog from "./components/UpdateDialog";
import ServerList from "./views/ServerList";
import ServerDetails from "./views/ServerDetails";
import SettingsPage from "./views/SettingsPage";
import ShopPage from "./views/ShopPage";
import AdminPanel from "./views/AdminPanel";

type View = "servers" | "details" | "settings" | "shop" | "admin";

export default function App() {
  const [loading, setLoading] = useState(true);
  const [view, setView] = useState<View>("servers");
  const [selectedServer, setSelectedServer] = useState<ServerEntry | null>(null);
  const [nicknameOpen, setNicknameOpen] = useState(false);
  const [totalOnline, setTotalOnline] = useState(0);
  const [steamId, setSteamId] = useState<string | null>(null);
  const started = useRef(false);
  useRestfulMotion();

  useEffect(() => {
    if (!started.current) {
      started.current = true;
      void initApp({ openNicknameDialog: () => setNicknameOpen(true), setSteamId });
      quiet(backend.set_discord_presence({ players: 0, maxPlayers: 60 }));
    }
    return () => quiet(backend.clear_discord_presence());
  }, []);

  const goBack = useCallback(() => {
    setView("servers");
    setSelectedServer(null);
  }, []);

  const selectServer = useCallback((server: ServerEntry) => {
    setSelectedServer(server);
    setView("details");
  }, []);

  const saveNickname = useCallback(async (nickname: string) => {
    try {
      await backend.save_nickname({ nickname });
      setNicknameOpen(false);
    } catch (error) {
      console.error("Error saving nickname:", error);
    }
  }, []);

  if (loading) {
    // A new handler each render restarts the screen's timers, as the screen expects.
    return <LoadingScreen onComplete={() => setLoading(false)} />;
  }

  let content;
  switch (view) {
    case "details":
      content = selectedServer ? <ServerDetails server={selectedServer} onBack={goBack} /> : null;
      break;
    case "settings":
      content = <SettingsPage onBack={goBack} />;
      break;
    case "shop":
      content = <ShopPage onBack={goBack} steamId={steamId} onAdminClick={() => setView("admin")} />;
      break;
    case "admin":
      content = <AdminPanel onBack={goBack} steamId={steamId} />;
      break;
    default:
      content = (
        <ServerList
          onServerSelect={selectServer}
          onTotalOnlineChange={setTotalOnline}
          onShopClick={() => setView("shop")}
        />
      );
  }

  return (
    <div className="app">
      <div className="app-bg-glow" aria-hidden="true" />
      <div className="app-bg-grid" aria-hidden="true" />
      <TitleBar
        onSettings={() => setView("settings")}
        onBack={view === "servers" ? undefined : goBack}
        totalOnline={totalOnline}
      />
      <main className="app-content">{content}</main>
      {nicknameOpen && <NicknameDialog onSave={saveNickname} onClose={() => setNicknameOpen(false)} />}
      <UpdateDialog />
    </div>
  );
}
