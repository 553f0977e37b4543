// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The texts a run shows that differ between local folders and Drive, side by side: the summary,
// the boxes of an empty selection and of the register, and "Guardar ficheiros PDFs no disco". The
// engine writes the summary, the window's side (PerguntasDialogos) shows the boxes; the filings
// keep none of their own for these.
#include <QString>
#include <optional>

#include "runs/perguntas_execucao.h"
#include "runs/registo.h"

namespace corvinel {

struct TextosLugar {
  // Nothing ticked: the warning box's title and text.
  QString titulo_sem_ficheiros;
  QString sem_ficheiros;
  // The summary: its first line, the lines with a %1, whether "Falhas" shows when none, the
  // line before the register's path.
  QString concluido;
  QString com_qr;
  QString sem_qr;
  QString ignorados;
  bool falhas_sempre;
  QString registo_criado;
  // The register that could not be written: an error box (else a warning) with this title and text.
  bool falha_registo_e_erro;
  QString titulo_falha_registo;
  QString falha_registo;
  // Its copy elsewhere: the box when it fails (an error box, else a warning), and when it worked.
  bool falha_copia_e_erro;
  QString titulo_falha_copia;
  QString falha_copia;                 // the system's text follows
  std::optional<QString> copia_feita;  // "%1": the folder
  // "Guardar ficheiros PDFs no disco": the box when the chooser is cancelled, the closing text
  // ("%1" the files saved, "%2" the folder), whether a stopped save keeps that text under its
  // title, and the status line after it.
  std::optional<QString> guardar_cancelado;
  QString guardados;
  bool interrupcao_mantem_texto;
  std::optional<QString> estado_depois_de_guardar;
};

const TextosLugar& textos_do_lugar(Lugar lugar);

}  // namespace corvinel
