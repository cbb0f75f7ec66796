# Derived figures of the nls fits of every subject of indomethacin_long.csv, by R alone:
# CV of each parameter, half-lives ln 2 / rate (t_half the terminal phase's, t_half_alpha the
# first phase's of two) and the AUC sum(P_amplitude / P_rate), with
# standard errors by the delta method from vcov(). Starts come from R's own self-starting
# models (SSbiexp; a log-linear regression for one compartment), never from Zelkora.
# Writes indomethacin_derived.csv beside this script:  Rscript indomethacin_derived.R
here <- dirname(normalizePath(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))))
study <- read.csv(file.path(here, "indomethacin_long.csv"))
rows <- list()
for (s in unique(study$subject)) {
  d <- study[study$subject == s, ]
  loglin <- coef(lm(log(conc) ~ time, data = d))
  one <- nls(conc ~ P1 * exp(-P2 * time), data = d,
             start = list(P1 = exp(loglin[[1]]), P2 = -loglin[[2]]))
  self <- coef(nls(conc ~ SSbiexp(time, A1, lrc1, A2, lrc2), data = d))
  two <- nls(conc ~ P1 * exp(-P2 * time) + P3 * exp(-P4 * time), data = d,
             start = list(P1 = self[["A1"]], P2 = exp(self[["lrc1"]]),
                          P3 = self[["A2"]], P4 = exp(self[["lrc2"]])),
             control = nls.control(maxiter = 200))
  for (fit in list(one, two)) {
    p <- coef(fit)
    v <- vcov(fit)
    k <- length(p)
    se <- sqrt(diag(v))
    cv <- rep(NA, 4); cv[1:k] <- 100 * se / abs(p)
    amplitudes <- seq(1, k, by = 2)
    rates <- amplitudes + 1
    g <- numeric(k)
    g[amplitudes] <- 1 / p[rates]
    g[rates] <- -p[amplitudes] / p[rates]^2
    half <- log(2) / p[rates]
    halfSe <- log(2) / p[rates]^2 * se[rates]
    rows[[length(rows) + 1]] <- data.frame(
      subject = s, model = if (k == 2) "one_compartment" else "two_compartment",
      CV_P1 = cv[1], CV_P2 = cv[2], CV_P3 = cv[3], CV_P4 = cv[4],
      t_half = half[length(half)], SE_t_half = halfSe[length(half)],
      t_half_alpha = if (k == 4) half[1] else NA, SE_t_half_alpha = if (k == 4) halfSe[1] else NA,
      AUC = sum(p[amplitudes] / p[rates]), SE_AUC = sqrt(drop(t(g) %*% v %*% g)))
  }
}
out <- do.call(rbind, rows)
write.csv(out, file.path(here, "indomethacin_derived.csv"), row.names = FALSE, quote = FALSE, na = "")
