import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import type { CompanionRuntime } from "../api/companionRuntime";
import { CHAT_MAX_CHARS, chatMessage } from "../model/care";
import "./companion.css";

interface Props {
  companion: CompanionRuntime;
  /** Receives the input so the panel can focus it when it opens. */
  inputRef: (el: HTMLInputElement | null) => void;
  onClose: () => void;
}

/** The chat panel's row: the message input and the send button. */
export function ChatPanelContent({ companion, inputRef, onClose }: Props) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const pending = useStore(companion.view, (s) => s.chatPending);
  const send = () => {
    if (chatMessage(text, pending) === null) return;
    setText("");
    void companion.sendChat(text);
  };
  return (
    <div className="vlk-chat-row">
      <input
        ref={inputRef}
        className="vlk-chat-input"
        data-testid="chat-input"
        maxLength={CHAT_MAX_CHARS}
        placeholder={pending ? t("panel.thinking") : t("panel.chatPlaceholder")}
        disabled={pending}
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") send();
          else if (e.key === "Escape") onClose();
        }}
      />
      <button type="button" className="vlk-chat-send" data-testid="chat-send" disabled={pending} onClick={send}>
        {t("panel.send")}
      </button>
    </div>
  );
}
