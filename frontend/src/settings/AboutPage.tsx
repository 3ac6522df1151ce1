import type { ReactNode } from 'react';
import { ChevronRight, Download, ExternalLink, FileText, Loader2, MessageSquare, RefreshCw, RotateCw } from 'lucide-react';
import type { Translator } from '../i18n/translate';
import { hasUpdateBanner, updateStatusText } from './updates';
import { useUpdates, useUpdatesState } from './updatesContext';

function ActionRow({
  icon,
  title,
  description,
  disabled,
  onClick,
}: {
  icon: ReactNode;
  title: string;
  description: string;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" className="about-action-row" disabled={disabled} onClick={onClick}>
      <span className="about-action-icon">{icon}</span>
      <span className="about-action-text">
        <strong>{title}</strong>
        <span className="about-action-desc">{description}</span>
      </span>
      <ChevronRight size={15} className="about-action-chevron" />
    </button>
  );
}

export function AboutPage({ t, openExternalLink }: { t: Translator; openExternalLink: (url: string) => void }) {
  const updates = useUpdates();
  const { status, about, checking, installing, components } = useUpdatesState((state) => state);
  const state = status?.status;
  const version = status?.latestVersion ?? '';
  const downloaded = state === 'downloaded';
  const percent = typeof status?.updatePercent === 'number' ? status.updatePercent : 0;
  return (
    <>
      <div className="about-hero">
        {about.logoDataUrl ? (
          <img className="about-logo" src={about.logoDataUrl} alt="Mendrel" width={72} height={72} />
        ) : (
          <div className="about-logo-fallback" aria-hidden="true">
            M
          </div>
        )}
        <div>
          <h2 className="about-title">Mendrel</h2>
          <p className="about-subtitle">{t('about.subtitle')}</p>
        </div>
      </div>
      {hasUpdateBanner(status) && (
        <div className="settings-update-banner">
          <div className="settings-update-text">
            <strong>{t(downloaded ? 'about.update.ready' : 'about.update.available', { version })}</strong>
            <span>{updateStatusText(status, t)}</span>
            {state === 'downloading' && (
              <div className="settings-update-progress">
                <div className="settings-update-progress-fill" style={{ width: `max(4px, ${percent}%)` }} />
              </div>
            )}
          </div>
          {downloaded ? (
            <button type="button" className="button-primary" disabled={installing} onClick={() => void updates.installDownloadedUpdate()}>
              {installing && <Loader2 size={14} className="spin" />}
              {t('about.restartUpdate')}
            </button>
          ) : status?.releaseUrl ? (
            <button type="button" className="button-secondary" onClick={() => openExternalLink(status.releaseUrl ?? '')}>
              {t('about.openRelease')}
            </button>
          ) : null}
        </div>
      )}
      <div className="about-info-grid">
        <div className="about-info-cell">
          <span className="about-info-label">{t('about.version')}</span>
          <span className="about-info-value">{about.version}</span>
        </div>
        <div className="about-info-cell">
          <span className="about-info-label">{t('about.license')}</span>
          <button type="button" className="link-button" onClick={() => openExternalLink(about.githubUrl)}>
            {t('about.learnMore')}
          </button>
        </div>
        <div className="about-info-cell wide">
          <span className="about-info-label">{t('about.github')}</span>
          <button type="button" className="link-button" onClick={() => openExternalLink(about.githubUrl)}>
            <ExternalLink size={12} />
            {about.githubUrl}
          </button>
        </div>
      </div>
      <div className="about-action-list">
        <ActionRow
          icon={state === 'downloading' ? <Download size={16} /> : <RefreshCw size={16} className={checking ? 'spin' : undefined} />}
          title={t('about.action.checkUpdates')}
          description={status ? updateStatusText(status, t) : t('about.action.inspectReleases')}
          disabled={checking}
          onClick={() => void updates.runUpdateCheck('manual')}
        />
        {downloaded && (
          <ActionRow
            icon={<RotateCw size={16} className={installing ? 'spin' : undefined} />}
            title={t('about.action.restartUpdate')}
            description={t('about.action.restartDesc')}
            disabled={installing}
            onClick={() => void updates.installDownloadedUpdate()}
          />
        )}
        <ActionRow
          icon={<FileText size={16} />}
          title={t('about.action.openLicenses')}
          description={
            components.length > 0 ? t('about.componentsUsedShort', { count: components.length }) : t('about.componentsViewShort')
          }
          onClick={() => void updates.openLicenseList()}
        />
        <ActionRow
          icon={<MessageSquare size={16} />}
          title={t('about.action.sendFeedback')}
          description={t('about.action.feedbackDesc')}
          onClick={() => openExternalLink(`${about.githubUrl}/feedback`)}
        />
      </div>
      {state === 'current' && <p className="settings-panel-hint">{t('about.currentVersion', { version: status?.currentVersion ?? '' })}</p>}
      {state === 'unavailable' && (
        <p className="settings-panel-hint">
          {status?.errorMessage ? t('about.unavailable', { message: status.errorMessage }) : t('about.update.errorFallback')}
        </p>
      )}
    </>
  );
}
